// How the stand-in builds a whole 537-slot table: a function of its own in
// every slot it does not provide, then the 17 services in theirs.
#pragma once

#include <cstring>

#include "host_services.h"

namespace simhost {

// The services the plug-ins use, in slot order.
struct ProvidedServices {
  GetPluginBlockFn GetPluginBlock;
  RegisterCodeFn RegisterCode;
  SendRequestFn SendRequest;
  LoadSoundFn LoadSound;
  SoundStatusFn SoundStatus;
  StartSoundFn StartSound;
  GetUserAircraftFn GetUserAircraft;
  NamedPartFn NamedPart;
  GetObjectNameFn GetObjectName;
  ObjectValueFn ObjectValue;
  ObjectStateFn ObjectState;
  OffsetPositionFn OffsetPosition;
  SelectCameraFn SelectCamera;
  CurrentCameraFn CurrentCamera;
  SetViewDirectionFn SetViewDirection;
  ShowTextFn ShowText;
  SetPartAnimationFn SetPartAnimation;
};

inline HostServices AssembleTable(const ReservedServiceFn (&unprovided)[kHostServiceSlots],
                                  const ProvidedServices& s) {
  static_assert(sizeof unprovided == sizeof(HostServices));
  HostServices table;
  std::memcpy(&table, unprovided, sizeof table);
  table.GetPluginBlock = s.GetPluginBlock;
  table.RegisterCode = s.RegisterCode;
  table.SendRequest = s.SendRequest;
  table.LoadSound = s.LoadSound;
  table.SoundStatus = s.SoundStatus;
  table.StartSound = s.StartSound;
  table.GetUserAircraft = s.GetUserAircraft;
  table.NamedPart = s.NamedPart;
  table.GetObjectName = s.GetObjectName;
  table.ObjectValue = s.ObjectValue;
  table.ObjectState = s.ObjectState;
  table.OffsetPosition = s.OffsetPosition;
  table.SelectCamera = s.SelectCamera;
  table.CurrentCamera = s.CurrentCamera;
  table.SetViewDirection = s.SetViewDirection;
  table.ShowText = s.ShowText;
  table.SetPartAnimation = s.SetPartAnimation;
  return table;
}

}  // namespace simhost

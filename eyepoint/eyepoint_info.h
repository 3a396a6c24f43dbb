// What Eyepoint says about itself, in its information block and in the DLL's
// version resource: one place, so that the two cannot drift apart. Plain
// preprocessor definitions, as the resource compiler reads this file too.
#pragma once

#define PLUGIN_NAME "Eyepoint_F2_Pilot"
#define PLUGIN_MAKER "Tarvo"
#define PLUGIN_VERSION_TEXT "1.00, 28/12/01 Tarvo"

// The version resource's file name; its version is the project's.
#define PLUGIN_FILE_NAME "eyepoint.dll"

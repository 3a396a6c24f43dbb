// File names from simhost's command line, as this platform's functions take them.
#pragma once

#include <string>

// Natively the name as given. Win32: a Unix path ("/home/me/plugin.dll"),
// as a Wine user types it, becomes the Windows name Wine gives that file
// ("Z:\home\me\plugin.dll"); every other name stays as given.
std::string CommandLinePath(const std::string& path);

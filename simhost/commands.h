// simhost's commands; each returns the process exit code.
#pragma once

#include <string>

int InfoCommand(const std::string& pluginPath);

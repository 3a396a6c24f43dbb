// What Enginewatch says about itself, in its information block and in the
// DLL's version resource: one place, so that the two cannot drift apart.
// Plain preprocessor definitions, as the resource compiler reads this file too.
#pragma once

#define PLUGIN_NAME "Enginewatch DLL"
#define PLUGIN_MAKER "Tarvo."
#define PLUGIN_AUTHOR_NAME "Tarvo"  // not a build setting here
#define PLUGIN_VERSION_TEXT "1.00, 29/12/01 Tarvo"

// The version resource's file name; its version is the project's.
#define PLUGIN_FILE_NAME "enginewatch.dll"

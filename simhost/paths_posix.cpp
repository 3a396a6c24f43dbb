/*
 * Hands file names on unchanged, needing no conversion here.
 */
#include "paths.h"

std::string CommandLinePath(const std::string& path) { return path; }

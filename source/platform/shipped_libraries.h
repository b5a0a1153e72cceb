// Libraries that ship beside the launcher executable and must travel with a
// copy of it (the self-update's "unziper" copy). Pure; any thread.
#pragma once

#include <vector>

// File names, relative to the executable's folder; empty where the executable
// needs nothing beside it.
const std::vector<const char*>& shippedLibraries();

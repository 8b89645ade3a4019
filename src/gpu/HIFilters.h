// The registry of tiled processors (denoise, film grain), filled once by
// registerHIFilters and emptied at tear-down.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vusk {

// A tiled processor that registerHIFilters adds to the registry.
void addHIFilterDefinition(const std::string& name);

// Registers the tiled-processor filters unless already registered (or force).
void registerHIFilters(bool force);
// Empties the registry and clears the registered flag.
void unregisterHIFilters();

bool hiFiltersRegistered();
std::vector<std::string> registeredHIFilters();

}  // namespace vusk

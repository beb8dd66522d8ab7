// Test hooks of the Visual Basic host stand-in: registrations, live strings and misuses, with
// the model records a test reads through them.
#pragma once

#include <cstddef>
#include <vector>

#include "standin/vb_model.hpp"
#include "standin/vbapi.hpp"

namespace standin {

// The models VBRegisterModel accepted for a module, in the order registered.
std::vector<const MODEL*> registeredModels(HINSTANCE module);
// Forgets every registration (between tests).
void forgetRegisteredModels();

std::size_t liveBasicStrings();

// Host strings not yet destroyed, in every segment or in the segment of one control.
std::size_t liveHostStrings();
std::size_t liveHostStrings(HCTL control);
// Host strings that destroyed controls had left behind and the host freed for them.
std::size_t reclaimedHostStrings();

// Uses of a host, basic-string or control handle that names nothing (each one is a fault of
// the caller; the host answers them harmlessly and counts them here).
std::size_t handleMisuses();

}  // namespace standin

#pragma once

namespace engine {

// Describes the audio source and its template fields to the type registry.
void RegisterAudioTypes();

}  // namespace engine

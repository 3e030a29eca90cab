#pragma once
// The empty scene and the built-in ones. They change the scene alone: whoever
// owns the field, the picture and the mixer restarts those after a load.

namespace varn {

struct Scene;

// Empty grid, no sources, listener absent. The atmosphere is untouched.
void clearScene(Scene& scene);

void loadOpenScene(Scene& scene);
void loadRoomScene(Scene& scene);
void loadCorridorScene(Scene& scene);
void loadDemoScene(Scene& scene);

// Any of the five above.
using ScenePreset = void (*)(Scene&);

}  // namespace varn

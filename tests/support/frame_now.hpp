#pragma once
// A whole frame painted with the audio thread's values as they are now, as
// the window reads them once per frame: for the frame tests that have an
// engine but no window.

#include <QImage>

#include "audio/audio_engine.hpp"
#include "render/qt_frame.hpp"
#include "scene/scene.hpp"

namespace varn::testing {

inline void paintFrameNow(QImage& frame, const Scene& scene, const PixelBuffer& pixels,
                          const AudioEngine& audio, const FrameContext& context) {
    paintFrame(frame, FrameInputs{scene, pixels, context, audio.audioReady.load(), audio.muted.load(),
                                  statusValues(scene, audio.peakLevel.load())});
}

}  // namespace varn::testing

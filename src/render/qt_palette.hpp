#pragma once
// Every colour the window paints, as 0xRRGGBB.

#include <cstdint>

#include <QRgb>

namespace varn {

constexpr QRgb opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

inline constexpr QRgb kFrameColour = opaque(0x42526E);
inline constexpr QRgb kGridColour = opaque(0x222A44);
inline constexpr QRgb kSourceColour = opaque(0xFFD45C);
inline constexpr QRgb kListenerColour = opaque(0x5FF5AE);
inline constexpr QRgb kDragColour = opaque(0xE6F0FF);
inline constexpr QRgb kBackgroundColour = opaque(0x0C101C);
// Around a picture of square cells: the window's own background, so the
// framed picture stands in the field like on the page.
inline constexpr QRgb kLetterboxColour = kBackgroundColour;
// The colour bar's backing where it lies over the picture.
inline constexpr QRgb kColourBarBackColour = opaque(0x0A0E18);
inline constexpr QRgb kColourBarEdgeColour = opaque(0x344460);
inline constexpr QRgb kColourBarTextColour = opaque(0xB0C2DC);
inline constexpr QRgb kPanelColour = opaque(0x101624);
inline constexpr QRgb kSeparatorColour = opaque(0x344460);
inline constexpr QRgb kTitleColour = opaque(0xECF4FF);
inline constexpr QRgb kSubtitleColour = opaque(0x94A8C6);
inline constexpr QRgb kGroupLabelColour = opaque(0xBECEE4);
inline constexpr QRgb kHoverColour = opaque(0x263A5C);
inline constexpr QRgb kTooltipBoxColour = opaque(0x16223A);
inline constexpr QRgb kTooltipTextColour = opaque(0xECF6FF);
inline constexpr QRgb kInitialisingColour = opaque(0xFFB478);
inline constexpr QRgb kMutedColour = opaque(0xFFC878);
inline constexpr QRgb kPausedColour = opaque(0x8CD2FF);
inline constexpr QRgb kStatusBackColour = opaque(0x0A0E18);
inline constexpr QRgb kStatusEdgeColour = opaque(0x303E58);
inline constexpr QRgb kStatusTextColour = opaque(0xB0C2DC);
inline constexpr QRgb kMeterBackColour = opaque(0x1C2434);
inline constexpr QRgb kMeterColour = opaque(0x5CD296);
inline constexpr QRgb kMeterLoudColour = opaque(0xFF785A);
// The bench's measuring line on the field and its graph in the panel.
inline constexpr QRgb kBenchLineColour = opaque(0x7CE0FF);
inline constexpr QRgb kProbeColour = opaque(0xFFFFFF);

}  // namespace varn

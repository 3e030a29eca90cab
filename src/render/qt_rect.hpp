#pragma once
// Between the plain Rect (right and bottom exclusive) and QRect (inclusive).

#include <QRect>

#include "render/field_geometry.hpp"

namespace varn {

inline QRect fromLTRB(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

inline QRect toQRect(const Rect& r) { return fromLTRB(r.left, r.top, r.right, r.bottom); }

inline Rect fromQRect(const QRect& r) { return Rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

}  // namespace varn

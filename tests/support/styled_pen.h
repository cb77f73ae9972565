// A styled pen's line attributes as the tests draw with them: geometric
// (lengths in dots) for a width above 0, else cosmetic (lengths in style
// units). The attributes point at the pen's own lengths.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "plat/engine_draw.h"

namespace testsupport {

struct StyledPen {
  FLOAT_LONG lengths[16]{};
  LINEATTRS la{};
  StyledPen(FLOATL width, std::initializer_list<LONG> style, ULONG join = JOIN_ROUND, ULONG cap = ENDCAP_ROUND,
            FLOATL miterLimit = 10) {
    const bool geometric = width > 0;
    la.cstyle = static_cast<ULONG>(std::min<std::size_t>(style.size(), 16));
    for (ULONG i = 0; i < la.cstyle; ++i) {
      if (geometric)
        lengths[i].e = static_cast<FLOATL>(style.begin()[i]);
      else
        lengths[i].l = style.begin()[i];
    }
    la.fl = (geometric ? LA_GEOMETRIC : 0) | LA_STYLED;
    la.iJoin = join;
    la.iEndCap = cap;
    if (geometric)
      la.elWidth.e = width;
    else
      la.elWidth.l = 1;
    la.eMiterLimit = miterLimit;
    la.pstyle = lengths;
  }
  StyledPen(const StyledPen&) = delete;
  StyledPen& operator=(const StyledPen&) = delete;
  // The attributes with the pattern started `phase` along: dots for a
  // geometric pen, style steps for a cosmetic one.
  LINEATTRS At(LONG phase) const {
    LINEATTRS out = la;
    if (la.fl & LA_GEOMETRIC)
      out.elStyleState.e = static_cast<FLOATL>(phase);
    else
      out.elStyleState.l = phase;
    return out;
  }
};

}  // namespace testsupport

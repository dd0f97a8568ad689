#pragma once
// The 成绩分析 window, registered apart from the other exam windows: it is
// the one that links Qt Charts.

namespace qorvel {

void RegisterStatsWindow();

} // namespace qorvel

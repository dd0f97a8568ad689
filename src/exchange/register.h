#pragma once

namespace qorvel {
// The import and export windows opened from the 数据交换 menu.
void RegisterExchangeWindows();
} // namespace qorvel

#pragma once
// The settings item of the vault ("_설정.tvr"): brought into step with this PC's portable
// settings once per pass, before the macro files. It never applies settings itself:
// received ones go into the outcome for the engine. Sync thread.
#include <string_view>

#include "sync/vault_items.h"

namespace tav::sync {

// `entry` is the listing's entry of the settings item, null when there is none.
void sync_settings_item(SyncPass& pass, const Item* entry, std::string_view payload);

}  // namespace tav::sync

#pragma once
// The settings item of the vault ("_설정.tvr"): brought into step with this PC's portable
// settings once per pass, before the macro files. It never applies settings itself:
// received ones go into the outcome for the engine. Sync thread.
#include <string_view>

#include "sync/vault_items.h"

namespace tav::sync {

// Where this PC's settings came from, as far as the pass must know.
struct LocalSettings {
    std::string_view payload;
    // Set by the user, a file that read or the web. Defaults that stand in for a file
    // that failed to read never replace the account's settings.
    bool known = true;
    // The settings both sides last agreed on; none when unknown, and then every key
    // counts as changed here.
    const Json* synced = nullptr;
};

// `entry` is the listing's entry of the settings item, null when there is none.
void sync_settings_item(SyncPass& pass, const Item* entry, const LocalSettings& local);

}  // namespace tav::sync

#pragma once

#include <QString>

namespace brindle {

// The data directory: KESTREL_DATA_DIR when set and not blank, else the platform's per-user
// application data folder for Brindle. Created with missing parents; throws IoError when
// it cannot be determined or created.
QString appDataDir();

} // namespace brindle

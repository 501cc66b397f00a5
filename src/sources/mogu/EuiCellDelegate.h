#pragma once

// The row protocol is shared with the optional EUI add-on rows.
#include "sources/common/EuiCellDelegate.h"

/*
 * Holds the one shared set of stamp dialogs, empty until installed.
 */
#include "ui/order/excise_stamp_hooks.h"

namespace zarn {

ExciseStampDialogs& ExciseStampDialogs::instance()
{
    static ExciseStampDialogs dialogs;
    return dialogs;
}

} // namespace zarn

// Every reader of server and stored JSON on arbitrary bytes: a reader may refuse the input with a
// JsonFormatError (the terminal's only expected failure); anything else, a crash, a hang or an
// unbounded allocation is a finding. What was read is written back, as the stores do.
#include "data/deferred_release_scheduler.h"
#include "data/draft_envelope.h"
#include "model/menu_item.h"
#include "model/order.h"
#include "model/order_details.h"
#include "model/product_characteristics.h"
#include "model/reference_entities.h"
#include "model/server_records.h"
#include "network/excise_bar_service.h"
#include "network/socket_events.h"
#include "platform/json.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace zarn;

// Runs the callable at once and absorbs a JsonFormatError, so one reader's refusal does not keep
// the next from its turn. Other exceptions pass through and end the run.
template <typename F> void attempt(F&& read)
{
    try {
        read();
    } catch (const JsonFormatError&) {
    }
}

// Reading, converting back and dumping share one attempt, so a JsonFormatError from the writing
// half counts as a refusal too.
template <typename T> void readAndWrite(const Json& value)
{
    attempt([&] { dumpJson(T::fromJson(value).toJson()); });
}

// Asks T for nothing but fromJson, whereas readAndWrite needs toJson as well.
template <typename T> void readOnly(const Json& value)
{
    attempt([&] { T::fromJson(value); });
}

// Each type gets the same value whatever its shape, so most readers meet fields meant for another
// record.
void readEverything(const Json& value)
{
    readAndWrite<Order>(value);
    readAndWrite<OrderDetails>(value);
    readAndWrite<OrderDish>(value);
    readAndWrite<OrderDiscount>(value);
    readAndWrite<OrderExciseMark>(value);
    // One parsed record feeds three outputs: its own JSON, its text and the converted order. A
    // refusal at one step skips those after it.
    attempt([&] {
        const OrderDetailsApi api = OrderDetailsApi::fromJson(value);
        dumpJson(api.toJson());
        api.toString();
        dumpJson(api.toOrderDetails().toJson());
    });
    attempt([&] {
        const OrderApi api = OrderApi::fromJson(value);
        api.toString();
        dumpJson(api.toOrder().toJson());
    });
    readAndWrite<NomenclatureDTO>(value);
    readAndWrite<OrderNomenclatureApi>(value);
    readAndWrite<ListDeleteAcceptedResponse>(value);
    readOnly<ProductCharacteristicsDTO>(value);
    // Written out because fromJson gives a pointer here, which the dot in readAndWrite does not
    // fit.
    attempt([&] { dumpJson(MenuItem::fromJson(value)->toJson()); });
    readAndWrite<Employee>(value);
    readAndWrite<OrderTable>(value);
    readAndWrite<OrderCategory>(value);
    readAndWrite<GuestCategory>(value);
    readAndWrite<SourceOfAppeal>(value);
    readAndWrite<DiscountMarkupType>(value);
    readAndWrite<RefusalReason>(value);
    readAndWrite<WhiteBlackListItem>(value);
    readAndWrite<Restaurant>(value);
    readAndWrite<Printer>(value);
    readOnly<ExciseBarMark>(value);
    readOnly<ExciseBarOrderLine>(value);
    readOnly<ExciseBarOrder>(value);
    readAndWrite<DraftEnvelope>(value);
    readAndWrite<DeferredReleaseJob>(value);
    attempt([&] {
        // An empty result means no event was recognised and is an accepted answer.
        if (const auto event = orderSocketEventFromJson(value)) event->toString();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Runs before the parse, since input that is not JSON returns early below, and outside any
    // try, so an exception from it ends the run.
    tryParsePhotoUpdate(QString::fromUtf8(bytes));
    Json value;
    try {
        value = parseJson(bytes);
    } catch (const JsonFormatError&) {
        return 0;
    }
    readEverything(value);
    // Lists of records are read element by element.
    if (value.is_array()) {
        // The array has already been read whole above; this goes one level down. For [[1], 2] the
        // readers get the outer array, then [1], then 2, but not the inner 1.
        for (const Json& element : value)
            readEverything(element);
    }
    return 0;
}

#pragma once

#include "model/order_details.h"

#include <exception>
#include <optional>

namespace zarn {

enum class SaveOutcome { sentOnline, queuedOffline, mergedFromServer, conflict, failed };

// What a save came to: the outcome, the order the server (or the queue) holds now, and the
// failure when there was one. Save failures travel here, never as exceptions.
struct SaveResult
{
    SaveOutcome outcome = SaveOutcome::failed;
    std::optional<OrderDetails> order;
    std::exception_ptr error;

    // The error as the type it was thrown as, or null.
    template<typename E>
    const E* errorAs() const
    {
        if (!error) return nullptr;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            // The exception object stays alive as long as the exception_ptr does.
            return &e;
        } catch (...) {
            return nullptr;
        }
    }
};

}  // namespace zarn

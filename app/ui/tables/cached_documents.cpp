#include "ui/tables/cached_documents.h"

#include "data/order_cache_store.h"
#include "platform/json.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace zarn {

namespace {

struct Memo
{
    // Held, not just compared: while it is held its buffer cannot be reused for a new text.
    QString text;
    bool valid = false;
    QList<OrderDetails> documents;
};

Memo& memo()
{
    static Memo m;
    return m;
}

bool sameText(const QString& a, const QString& b)
{
    // Copies of one cache text share their buffer; comparing the buffers spares comparing megabytes.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

QList<OrderDetails> decodeText(const QString& text)
{
    const Json array = parseJson(text.isEmpty() ? QStringLiteral("[]") : text);
    if (!array.is_array()) throw JsonFormatError(QStringLiteral("expected a JSON array"));
    QList<OrderDetails> documents;
    documents.reserve(static_cast<qsizetype>(array.size()));
    for (const Json& element : array)
        documents.append(OrderDetails::fromJson(element));
    return documents;
}

std::optional<QList<OrderDetails>> tryDecodeText(const QString& text)
{
    try {
        return decodeText(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

const QList<OrderDetails>& CachedDocuments::current()
{
    return decode(OrderCacheStore::orderDetails());
}

const QList<OrderDetails>& CachedDocuments::decode(const QString& text)
{
    Memo& m = memo();
    if (m.valid && sameText(m.text, text)) return m.documents;
    QList<OrderDetails> documents = decodeText(text);
    m.text = text;
    m.documents = std::move(documents);
    m.valid = true;
    return m.documents;
}

QCoro::Task<> CachedDocuments::prepare()
{
    auto read = OrderCacheStore::orderDetailsLater();
    const QString text = co_await read;
    if (memo().valid && sameText(memo().text, text)) co_return;
    QFuture<std::optional<QList<OrderDetails>>> future = QtConcurrent::run(tryDecodeText, text);
    std::optional<QList<OrderDetails>> decoded = co_await future;
    if (!decoded) co_return;
    // Kept with its own text: should the cache have changed meanwhile, current() sees that the
    // memo is not the newest and decodes again.
    Memo& m = memo();
    m.text = text;
    m.documents = std::move(*decoded);
    m.valid = true;
}

void CachedDocuments::forget()
{
    Memo& m = memo();
    m.valid = false;
    m.text.clear();
    m.documents.clear();
}

} // namespace zarn

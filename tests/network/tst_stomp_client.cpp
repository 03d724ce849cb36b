#include <QTest>
class TestStompClient : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestStompClient)
#include "tst_stomp_client.moc"

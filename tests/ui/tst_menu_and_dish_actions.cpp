#include <QTest>
class TestMenuAndDishActions : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestMenuAndDishActions)
#include "tst_menu_and_dish_actions.moc"

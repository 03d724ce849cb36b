#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;

namespace zarn {

// "/v2demo": every shared control in the palette in force, for designers.
class V2DemoScreen : public QWidget
{
    Q_OBJECT

public:
    explicit V2DemoScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QGridLayout* grid_ = nullptr;
    QList<QWidget*> sections_;
    int columns_ = 0;
};

} // namespace zarn

#pragma once

#include <QWidget>

namespace zarn {

// "/v2demo": every shared control in the palette in force, for designers.
class V2DemoScreen : public QWidget
{
    Q_OBJECT

public:
    explicit V2DemoScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zarn

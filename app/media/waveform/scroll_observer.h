// An invisible widget inside scrolled content that reports how far the
// enclosing scroll area is scrolled horizontally: the left edge of the
// visible area in the observer's own coordinates, never below 0. It finds
// the nearest QAbstractScrollArea up its parent chain whenever it is shown
// or moved to another parent, reports once after that, then on every move
// of the horizontal scroll bar.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QAbstractScrollArea>

namespace zuvo::app {

class ScrollObserver : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(double)>;

    explicit ScrollObserver(QWidget* parent = nullptr);
    ~ScrollObserver() override;

    void setOnChange(Handler handler) { onChange_ = std::move(handler); }
    QAbstractScrollArea* area() const { return area_; }

protected:
    bool event(QEvent* event) override;

private:
    void attach();
    void detach();
    void report();

    Handler onChange_ = [](double) {};
    QPointer<QAbstractScrollArea> area_;
    QMetaObject::Connection token_;
};

} // namespace zuvo::app

// The editing protocol of value controls, written once: an edit that begins
// opens an edit group of the model, each value goes to the setter, the end
// closes the group with the control's undo label, and a reset does all three
// with the default value. A whole drag, a typed value or a reset is thus one
// undo step.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace zuvo::app {

class ProjectModel;

class EditBinding : public QObject {
    Q_OBJECT
public:
    using Setter = std::function<void(double)>;

    // Lives as long as `parent` (usually the control).
    EditBinding(ProjectModel& model, QString label, Setter setter, QObject* parent);
    // Closes an edit still open, so the model's group never stays open.
    ~EditBinding() override;

    // Connects a control with began(), valueEdited(double) and ended().
    template <class C>
    static EditBinding* bind(C* control, ProjectModel& model, QString label, Setter setter) {
        auto* binding = new EditBinding(model, std::move(label), std::move(setter), control);
        connect(control, &C::began, binding, &EditBinding::begin);
        connect(control, &C::valueEdited, binding, &EditBinding::value);
        connect(control, &C::ended, binding, &EditBinding::end);
        return binding;
    }

    bool open() const { return open_; }
    const QString& label() const { return label_; }

public slots:
    void begin();
    void value(double v);
    void end();
    void reset(double defaultValue);

private:
    ProjectModel& model_;
    QString label_;
    Setter setter_;
    bool open_ = false;
};

} // namespace zuvo::app

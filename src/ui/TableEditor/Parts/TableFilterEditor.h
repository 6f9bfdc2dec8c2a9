#pragma once

#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class ProductDateField;
class QLineEdit;
class QuorTableSession;
class SettingsSelect;

// Edits the filter the current view holds for one column. Its input follows
// the field's type; every change is written at once as an undo step of its own.
// The editor reads the stored filter only when made: a host that changes the
// filter elsewhere makes a new editor.
class TableFilterEditor : public QWidget {
    Q_OBJECT
public:
    TableFilterEditor(QuorTableSession *session, const QJsonObject &field, const QString &fieldId, bool focusValue,
                      QWidget *parent = nullptr);

    // What the editor starts from, read from a stored filter.
    struct Initial {
        QString op;
        QString text;
        QStringList choiceIds;
    };
    static Initial initialState(const std::optional<QJsonObject> &filter);

    QString type() const { return m_type; }
    QString text() const { return m_text; }
    QString op() const { return m_op; }
    QStringList choiceIds() const { return m_choiceIds; }

    // The user's inputs, as the widgets call them (tests drive them directly).
    void setText(const QString &text);
    void setOp(const QString &op);
    void setDate(const std::optional<QDate> &date);
    void setCheckbox(const QString &value);
    void toggleChoice(const QString &id);

    QLineEdit *valueField() const { return m_valueField; }
    SettingsSelect *opSelect() const { return m_opSelect; }
    SettingsSelect *checkboxSelect() const { return m_checkbox; }
    ProductDateField *dateField() const { return m_dateField; }

signals:
    // After every write, applied or refused.
    void changed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void commitText();
    void commitValue();
    void change(const std::optional<QJsonObject> &filter);
    QWidget *fieldBox(QLineEdit *edit);
    QWidget *choiceRows();
    void refreshFromDocument();

    QPointer<QuorTableSession> m_session;
    QJsonObject m_field;
    QString m_fieldId;
    bool m_focusValue;
    QString m_type;
    QString m_text;
    QString m_op;
    QStringList m_choiceIds;
    QLineEdit *m_valueField = nullptr;
    SettingsSelect *m_opSelect = nullptr;
    SettingsSelect *m_checkbox = nullptr;
    ProductDateField *m_dateField = nullptr;
    QList<QPair<QString, class QWidget *>> m_choiceChecks;
};

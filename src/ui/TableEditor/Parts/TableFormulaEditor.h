#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <optional>

class ProductDropdown;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QuorTableFormulaEngine;
class QuorTableSession;
namespace TableParts {
class ToolbarButton;
}

// Edits the expression of one formula field: the text in its editable form,
// references to other fields appended from a menu, and a save that lets the
// formula engine check the text and store its prepared form. The host makes a
// new editor whenever the field's stored formula changes.
//
// The engine answers on its own thread and waits behind a running formula
// pass, so the editable expression and the references are asked once per
// change of the document's fields, never while painting.
class TableFormulaEditor : public QWidget {
    Q_OBJECT
public:
    TableFormulaEditor(QuorTableSession *session, const QJsonObject &field, const QString &fieldId,
                       QuorTableFormulaEngine &engine, QWidget *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    std::optional<QString> error() const { return m_error; }
    QList<QMap<QString, QString>> references() const { return m_references; }
    void insertReference(int index);
    void save();
    bool canSave() const;
    // The engine's refusal in the interface's language: its reason worded from the text
    // tables, or its own text for a reason the tables do not know.
    static QString refusalText(const QMap<QString, QString> &answer);

    QLineEdit *sourceField() const { return m_edit; }
    ProductDropdown *referenceMenu() const { return m_menu; }
    QLabel *errorLabel() const { return m_errorLabel; }
    TableParts::ToolbarButton *saveButton() const { return m_save; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // After every save that reached the document step, applied or refused.
    void changed();

private:
    void fieldsMaybeChanged();
    void rebuildMenu();
    void refresh();
    void fitExample();

    QPointer<QuorTableSession> m_session;
    QJsonObject m_field;
    QString m_fieldId;
    QuorTableFormulaEngine &m_engine;
    QString m_source;
    std::optional<QString> m_error;
    // Asked of the engine for these fields only.
    std::optional<QJsonArray> m_fieldsSeen;
    QString m_expression;
    QList<QMap<QString, QString>> m_references;

    QVBoxLayout *m_layout = nullptr;
    QLineEdit *m_edit = nullptr;
    ProductDropdown *m_menu = nullptr;
    QLabel *m_errorLabel = nullptr;
    TableParts::ToolbarButton *m_save = nullptr;
};

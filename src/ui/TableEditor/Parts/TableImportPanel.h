#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QuorTableSession;
class TableImportController;
namespace TableParts {
class ToolbarButton;
}

// The small form under the command bar: a spreadsheet link, or a file.
class TableImportPanel : public QWidget {
    Q_OBJECT
public:
    TableImportPanel(TableImportController *controller, QuorTableSession *session, QWidget *parent = nullptr);

    QLineEdit *linkField() const { return m_link; }
    TableParts::ToolbarButton *linkButton() const { return m_linkButton; }
    TableParts::ToolbarButton *fileButton() const { return m_fileButton; }
    QLabel *errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<TableImportController> m_controller;
    QPointer<QuorTableSession> m_session;
    QLineEdit *m_link = nullptr;
    TableParts::ToolbarButton *m_linkButton = nullptr;
    TableParts::ToolbarButton *m_fileButton = nullptr;
    QLabel *m_error = nullptr;
};

// File dialogs of the table editor. Each opens with open(), never exec():
// a nested event loop would re-enter running coroutines and the save chain.
namespace TableFileDialogs {

QStringList importFilters();
QStringList imageFilters();
void chooseImportFile(QWidget *parent, std::function<void(const QString &)> onFile);
void chooseImage(QWidget *parent, std::function<void(const QString &)> onFile);
void chooseExportPath(QWidget *parent, const QString &suggestedName, std::function<void(const QString &)> onPath);

} // namespace TableFileDialogs

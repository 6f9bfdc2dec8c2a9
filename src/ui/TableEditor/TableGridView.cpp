#include "TableGridView.h"

#include "Tables/QuorTableSession.h"

TableGridView::TableGridView(WorkspaceVM *vm, QuorTableSession &session, QWidget *parent)
    : QAbstractScrollArea(parent), m_vm(vm), m_session(session)
{
}

TableGridView::~TableGridView() = default;

void TableGridView::setReadOnly(bool readOnly) { m_readOnly = readOnly; }
void TableGridView::paintEvent(QPaintEvent *) {}
void TableGridView::resizeEvent(QResizeEvent *e) { QAbstractScrollArea::resizeEvent(e); }
void TableGridView::scrollContentsBy(int, int) { viewport()->update(); }
void TableGridView::keyPressEvent(QKeyEvent *e) { QAbstractScrollArea::keyPressEvent(e); }
void TableGridView::mousePressEvent(QMouseEvent *) {}
void TableGridView::mouseMoveEvent(QMouseEvent *) {}
void TableGridView::mouseReleaseEvent(QMouseEvent *) {}
void TableGridView::mouseDoubleClickEvent(QMouseEvent *) {}
void TableGridView::leaveEvent(QEvent *) {}
void TableGridView::contextMenuEvent(QContextMenuEvent *) {}
bool TableGridView::viewportEvent(QEvent *e) { return QAbstractScrollArea::viewportEvent(e); }
void TableGridView::focusOutEvent(QFocusEvent *e) { QAbstractScrollArea::focusOutEvent(e); }
QRect TableGridView::cellRect(const QString &, const QString &) const { return {}; }
QRect TableGridView::headerRect(const QString &) const { return {}; }

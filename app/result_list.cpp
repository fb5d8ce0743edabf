#include "app/result_list.h"

namespace brambell {

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_rows[index.row()];
    return {};
}

void ResultListModel::swapRows(QStringList& rows) {
    beginResetModel();
    m_rows.swap(rows);
    endResetModel();
}

ResultList::ResultList(QWidget* parent) : QListView(parent), m_model(new ResultListModel(this)) {
    setModel(m_model);
    // Every row is one line of text: the view need not measure each one, which is
    // what keeps a list of hundreds of thousands of rows quick to show.
    setUniformItemSizes(true);
    // Laid out a batch at a time between events, so a long list never holds the UI.
    setLayoutMode(QListView::Batched);
    setBatchSize(20000);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                emit currentRowChanged(current.isValid() ? current.row() : -1);
            });
}

int ResultList::currentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ResultList::setCurrentRow(int row) {
    const QModelIndex index = m_model->index(row, 0);
    if (index.isValid()) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clear();
    }
}

QString ResultList::rowText(int row) const {
    const QStringList& all = m_model->rows();
    return row >= 0 && row < all.size() ? all[row] : QString();
}

void ResultList::setRows(QStringList rows) {
    const int before = currentRow();
    m_model->swapRows(rows);
    // A reset forgets the current row without telling anyone.
    if (before >= 0)
        emit currentRowChanged(-1);
}

} // namespace brambell

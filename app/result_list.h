#pragma once
// The result list (超级列表框1): one column of texts, shown by a list view over a
// model of its own, so that a page of any size is handed over in one step instead
// of one item at a time. Offers the few list operations its users need, by row
// number (0-based). UI thread only.

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

namespace brambell {

class ResultListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    [[nodiscard]] const QStringList& rows() const { return m_rows; }
    // Takes `rows` and gives back the previous ones in it (for the caller to free).
    void swapRows(QStringList& rows);

  private:
    QStringList m_rows;
};

class ResultList : public QListView {
    Q_OBJECT
  public:
    explicit ResultList(QWidget* parent = nullptr);

    [[nodiscard]] int count() const { return int(m_model->rows().size()); }
    // -1 when no row is current.
    [[nodiscard]] int currentRow() const;
    // Makes `row` current and selects it; out of range: no row is current.
    void setCurrentRow(int row);
    // The row's text; empty when out of range.
    [[nodiscard]] QString rowText(int row) const;
    [[nodiscard]] const QStringList& rows() const { return m_model->rows(); }

    // Replaces every row; no row is current afterwards.
    void setRows(QStringList rows);
    void clear() { setRows({}); }

  signals:
    // The current row changed to `row` (-1: none), by the keyboard or by the program.
    void currentRowChanged(int row);

  private:
    ResultListModel* m_model;
};

} // namespace brambell

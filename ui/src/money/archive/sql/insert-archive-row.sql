-- OR IGNORE: two overlapping runs may both reach the same month, and the second must not fail the
-- page. The tombstone check closes the gap between reading the candidates and writing: a month
-- deleted in between stays deleted.
INSERT OR IGNORE INTO report_archive
  (year, month, total_purchases, total_sales, total_profit, total_expenses, phones_sold, phones_bought, top_brand, top_brand_profit)
SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10
WHERE NOT EXISTS (SELECT 1 FROM report_archive_deleted WHERE year = ?1 AND month = ?2)

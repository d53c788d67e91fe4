-- Sürüm 2.0.0 ile geldi.
-- Rapor arşivi: kapanmış ayların dondurulmuş toplamları. Bir önbellektir; arşivden ay silmek
-- canlı tablolara dokunmaz. Kullanıcının arşivden sildiği aylar report_archive_deleted'da
-- tutulur ve arşivleme o ayı bir daha üretmez.

CREATE TABLE report_archive (
    id INTEGER PRIMARY KEY,
    year INTEGER NOT NULL,
    month INTEGER NOT NULL,
    total_purchases INTEGER NOT NULL DEFAULT 0,
    total_sales INTEGER NOT NULL DEFAULT 0,
    total_profit INTEGER NOT NULL DEFAULT 0,
    total_expenses INTEGER NOT NULL DEFAULT 0,
    phones_sold INTEGER NOT NULL DEFAULT 0,
    phones_bought INTEGER NOT NULL DEFAULT 0,
    top_brand TEXT,
    top_brand_profit INTEGER,
    generated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    UNIQUE (year, month)
);

CREATE TABLE report_archive_deleted (
    year INTEGER NOT NULL,
    month INTEGER NOT NULL,
    deleted_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    PRIMARY KEY (year, month)
);

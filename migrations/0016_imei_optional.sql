-- Sürüm 1.7.0 ile geldi.
-- IMEI isteğe bağlı olur: IMEI'si bilinmeyen telefonlar da stoğa girebilir. imei1 NOT NULL'suz
-- yeniden kurulur; UNIQUE kalır, dolu değerler arasında tekildir ve istenen sayıda telefon IMEI'siz
-- olabilir. Satırlar kimlikleri ve değerleriyle olduğu gibi kopyalanır; etiket_numarasi sonda kalır.
-- Yeniden kurulum göç işleminin dışında, yabancı anahtarlar kapalıyken yapılır; sonunda yeni bir
-- işlem açılır ki göç aracı kayıt satırını her göçte olduğu gibi yazıp onaylasın.

-- Göç aracının bu göç için açtığı işlemi bitir: yabancı anahtar ayarı bir işlemin içinde değiştirilemez.
COMMIT;

-- Dokuz tablo phones'a başvurur; anahtarlar açıkken DROP TABLE önce satırları silmeye kalkar ve düşer.
PRAGMA foreign_keys = OFF;

-- Yarım kalmış eski bir denemeden kalan tablo.
DROP TABLE IF EXISTS phones_new;

-- v_stock_value phones'u doğrudan okur; yeniden adlandırma onu "no such table: phones" ile düşürürdü.
DROP VIEW IF EXISTS v_stock_value;

CREATE TABLE phones_new (
    id INTEGER PRIMARY KEY,
    imei1 TEXT UNIQUE,
    imei2 TEXT,
    brand_id INTEGER REFERENCES brands(id),
    model_id INTEGER REFERENCES models(id),
    model TEXT,
    color TEXT,
    storage_gb INTEGER,
    serial_no TEXT,
    cosmetic_grade TEXT CHECK (cosmetic_grade IN ('Sıfır', 'Sıfır Gibi', 'İyi', 'Normal', 'Temiz Kullanılmış')),
    battery_health INTEGER,
    battery_cycles INTEGER,
    ownership TEXT NOT NULL DEFAULT 'stock' CHECK (ownership IN ('stock', 'consignment')),
    status TEXT NOT NULL DEFAULT 'in_stock' CHECK (status IN ('in_stock', 'reserved', 'sold', 'returned', 'scrap', 'consigned')),
    current_acquisition_id INTEGER,
    list_price INTEGER,
    notes TEXT,
    region TEXT CHECK (region IN ('domestic', 'import')),
    warranty_until TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at TEXT,
    deleted_at TEXT,
    etiket_numarasi TEXT
);

-- Kimlikler dahil her satır, her sütun adıyla.
INSERT INTO phones_new (id, imei1, imei2, brand_id, model_id, model, color, storage_gb, serial_no, cosmetic_grade, battery_health, battery_cycles, ownership, status, current_acquisition_id, list_price, notes, region, warranty_until, created_at, updated_at, deleted_at, etiket_numarasi)
SELECT
    id,
    imei1,
    imei2,
    brand_id,
    model_id,
    model,
    color,
    storage_gb,
    serial_no,
    cosmetic_grade,
    battery_health,
    battery_cycles,
    ownership,
    status,
    current_acquisition_id,
    list_price,
    notes,
    region,
    warranty_until,
    created_at,
    updated_at,
    deleted_at,
    etiket_numarasi
FROM phones;

-- Diğer tabloların yabancı anahtarları phones adını taşır; bundan sonra yeni tabloyu gösterir.
DROP TABLE phones;
ALTER TABLE phones_new RENAME TO phones;

-- Dizinler eski tabloyla birlikte gitti; ilk tanımlarıyla yeniden.
CREATE INDEX idx_phones_status ON phones(status) WHERE deleted_at IS NULL;
CREATE INDEX idx_phones_model ON phones(model_id);
CREATE INDEX IF NOT EXISTS idx_phones_imei2 ON phones(imei2) WHERE imei2 IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_phones_deleted ON phones(deleted_at);

-- Etiket dizini 14. göçün yaptığı gibi, büyük-küçük harfe duyarsız; 17. göç onu düzeltir.
CREATE UNIQUE INDEX idx_phones_etiket_numarasi ON phones(etiket_numarasi COLLATE NOCASE) WHERE etiket_numarasi IS NOT NULL;

-- Stok değeri görünümü ilk tanımıyla, aynen.
CREATE VIEW v_stock_value AS
SELECT
    COUNT(*) AS phone_count,
    COALESCE(SUM(c.total_cost), 0) AS total_value
FROM phones p
JOIN v_phone_cost c ON c.acquisition_id = p.current_acquisition_id
WHERE p.status = 'in_stock' AND p.ownership = 'stock' AND p.deleted_at IS NULL;

PRAGMA foreign_keys = ON;

BEGIN;

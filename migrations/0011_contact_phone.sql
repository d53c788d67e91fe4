-- Sürüm 1.3.0 ile geldi.
-- Alış ve satış, kişinin o günkü adını ve telefon numarasını kendi satırında saklar; kişi kaydı
-- sonradan değişse de belge o anki bilgiyi gösterir. Mevcut satırlar bağlı kişiden doldurulur,
-- kişisi olmayan satırlarda NULL kalır.

ALTER TABLE acquisitions ADD COLUMN contact_name TEXT;
ALTER TABLE acquisitions ADD COLUMN contact_phone TEXT;
ALTER TABLE sales ADD COLUMN contact_name TEXT;
ALTER TABLE sales ADD COLUMN contact_phone TEXT;

UPDATE acquisitions
SET contact_name = (SELECT c.full_name FROM contacts c WHERE c.id = acquisitions.contact_id),
    contact_phone = (SELECT c.phone_number FROM contacts c WHERE c.id = acquisitions.contact_id)
WHERE contact_id IS NOT NULL;

UPDATE sales
SET contact_name = (SELECT c.full_name FROM contacts c WHERE c.id = sales.contact_id),
    contact_phone = (SELECT c.phone_number FROM contacts c WHERE c.id = sales.contact_id)
WHERE contact_id IS NOT NULL;

-- Model artık serbest metindir: her telefonun katalog modeli adı kendi model sütununa kopyalanır.
-- Katalog tablosu (models) bundan sonra okunmaz ve yazılmaz.

ALTER TABLE phones ADD COLUMN model TEXT;

UPDATE phones
SET model = (SELECT m.name FROM models m WHERE m.id = phones.model_id)
WHERE model_id IS NOT NULL;

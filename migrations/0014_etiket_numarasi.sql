-- Sürüm 1.5.0 ile geldi.
-- Etiket numarası: dükkânın telefona yapıştırdığı raf ya da etiket numarası ("A-154" gibi),
-- isteğe bağlı serbest metin. Dolu olanlar arasında tekildir.

ALTER TABLE phones ADD COLUMN etiket_numarasi TEXT;

CREATE UNIQUE INDEX idx_phones_etiket_numarasi ON phones(etiket_numarasi COLLATE NOCASE) WHERE etiket_numarasi IS NOT NULL;

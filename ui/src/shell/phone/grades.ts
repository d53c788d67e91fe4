// Cosmetic grades: the grade text is stored and compared byte for byte by the purchase and quality
// commands, so these texts (dotted İ and dotless ı included) must not change.

export interface CosmeticGrade {
  grade: string;
  stars: number;
  label: string;
  description: string;
}

/** The five grades in the picker's display order. */
export const cosmeticGrades: readonly CosmeticGrade[] = [
  { grade: "Sıfır", stars: 5, label: "Sıfır", description: "Kutulu / hiç açılmamış" },
  { grade: "Sıfır Gibi", stars: 5, label: "Sıfır Gibi", description: "Neredeyse yeni" },
  { grade: "İyi", stars: 4, label: "İyi", description: "Az kullanılmış" },
  { grade: "Normal", stars: 3, label: "Normal", description: "Normal kullanım izleri" },
  { grade: "Temiz Kullanılmış", stars: 2, label: "Temiz Kullanılmış", description: "Kullanılmış, bakımlı" },
];

/** The same grades keyed by their stored text. */
export const cosmeticGradeByValue: Readonly<Record<string, CosmeticGrade>> = Object.fromEntries(
  cosmeticGrades.map((entry) => [entry.grade, entry]),
);

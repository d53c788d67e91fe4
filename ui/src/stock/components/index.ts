export { GradeStars, type GradeStarsProps } from "./GradeStars";
export { GradePicker, type GradePickerProps } from "./GradePicker";
export { Combobox, type ComboboxProps } from "./Combobox";
export { RegionPicker, type RegionPickerProps } from "./RegionPicker";

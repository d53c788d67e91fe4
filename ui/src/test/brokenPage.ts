// A page module that throws while it is evaluated, as a chunk that names something its build
// left out does; loaded in place of a page's chunk by the frame tests.
export const BrokenPage = undefined;
throw new Error("WarrantyList is not defined");

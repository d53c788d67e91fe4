export { Button, type ButtonProps } from "./Button";
export { Kbd } from "./Kbd";
export { Modal, type ModalProps } from "./Modal";
export { Input } from "./Input";
export { Field, type FieldProps } from "./Field";
export { Badge, StatusBadge, type BadgeProps, type StatusBadgeProps } from "./Badge";
export { EmptyState, type EmptyStateProps } from "./EmptyState";
export * from "./variants";
export { ReadError, type ReadErrorProps } from "./ReadError";

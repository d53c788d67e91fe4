import { forwardRef, type ButtonHTMLAttributes } from "react";
import { classNames } from "../classNames";
import { buttonBase, buttonSizes, buttonVariants, type ButtonSize, type ButtonVariant } from "./variants";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

/** A button of the kit. Its type is "button" unless given, so it never submits a form by itself. */
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "primary", size = "md", className, type = "button", ...rest },
  ref,
) {
  return (
    <button ref={ref} type={type} className={classNames(buttonBase, buttonVariants[variant], buttonSizes[size], className)} {...rest} />
  );
});

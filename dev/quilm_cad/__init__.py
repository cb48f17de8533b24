"""QUILM CAD development service."""

"""What the Windows tests read from a PE image beyond its resources."""

import pefile


def build_id(image: pefile.PE):
    """The GUID and age of the image's CodeView record (its build id), or None."""
    image.parse_data_directories()
    for entry in getattr(image, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"] and entry.entry:
            return entry.entry.Signature_String, entry.entry.Age
    return None

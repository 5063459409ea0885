"""Reading the web configuration file, which is YAML.

The standard library has no YAML parser. The exporter uses PyYAML's safe
loader where it can import one: PyYAML installed beside the exporter, or
else the pure-Python part of Debian's python3-yaml, which is shared by every
Python 3 of the system and loads in ours too (its compiled part is built for
the system's own Python and is left alone). Without either, it reads the
JSON form of the same document, which is also YAML."""

import importlib.machinery
import json
import sys
import types
from pathlib import Path

# Where Debian's python3-yaml keeps the package.
DEBIAN_YAML_PACKAGE = Path("/usr/lib/python3/dist-packages/yaml")


class DocumentError(ValueError):
    """The file is not a YAML (or JSON) document."""


def _debian_yaml():
    init = DEBIAN_YAML_PACKAGE / "__init__.py"
    if not init.is_file():
        return None
    loader = importlib.machinery.SourceFileLoader("yaml", str(init))
    module = types.ModuleType("yaml")
    module.__file__ = str(init)
    module.__loader__ = loader
    module.__package__ = "yaml"
    # Its submodules import each other as "yaml.*"; they have to find this
    # one, and themselves in its folder.
    module.__path__ = [str(DEBIAN_YAML_PACKAGE)]
    sys.modules["yaml"] = module
    # No byte code of ours in a directory that belongs to the system's packages.
    writes_bytecode = sys.dont_write_bytecode
    sys.dont_write_bytecode = True
    try:
        loader.exec_module(module)
    except Exception:
        del sys.modules["yaml"]
        return None
    finally:
        sys.dont_write_bytecode = writes_bytecode
    return module


def find_yaml():
    """PyYAML, or None when neither this environment nor the system has it."""
    try:
        import yaml
        return yaml
    except ImportError:
        return _debian_yaml()


_yaml = find_yaml()


def parser_name():
    """What reads the documents, for --version and the docs."""
    if _yaml is None:
        return "JSON only (no YAML parser found)"
    return f"PyYAML {_yaml.__version__} from {Path(_yaml.__file__).parent}"


def load_document(text, yaml=_yaml):
    """The document of the text: YAML with PyYAML's safe loader, which builds
    plain values only (no Python objects), or JSON without a YAML parser."""
    if yaml is not None:
        try:
            return yaml.safe_load(text)
        except yaml.YAMLError as error:
            raise DocumentError(f"not a YAML document: {error}") from None
    try:
        return json.loads(text)
    except json.JSONDecodeError as error:
        raise DocumentError(f"not a JSON document ({error}); without a YAML parser (Debian's "
                            f"python3-yaml) the file must be written as JSON") from None

"""The project's metadata, read from pyproject.toml, in the forms that a wheel
and a source distribution carry: core metadata (METADATA, PKG-INFO) and the
entry points."""

import dataclasses
import re
import tomllib
from pathlib import Path

# The [project] keys this backend understands. Anything else is refused
# rather than silently left out of the metadata.
_KNOWN_KEYS = {"name", "version", "description", "readme", "requires-python", "keywords",
               "classifiers", "dependencies", "scripts"}

_README_TYPES = {".md": "text/markdown", ".rst": "text/x-rst", ".txt": "text/plain"}


@dataclasses.dataclass(frozen=True)
class Project:
    name: str
    version: str
    summary: str
    requires_python: str
    readme: str
    readme_type: str
    keywords: tuple[str, ...]
    classifiers: tuple[str, ...]
    dependencies: tuple[str, ...]
    scripts: tuple[tuple[str, str], ...]

    @property
    def file_name(self):
        """The name as it appears in file names (wheel, sdist, dist-info)."""
        return re.sub(r"[-_.]+", "_", self.name).lower()

    @property
    def dist_info(self):
        return f"{self.file_name}-{self.version}.dist-info"


def read_project(root: Path) -> Project:
    with open(root / "pyproject.toml", "rb") as file:
        table = tomllib.load(file)["project"]
    unknown = sorted(set(table) - _KNOWN_KEYS)
    if unknown:
        raise ValueError(f"pyproject.toml: [project] keys not supported by this backend: "
                         f"{', '.join(unknown)}")
    readme_path = root / table["readme"] if "readme" in table else None
    summary = table.get("description", "")
    if "\n" in summary:
        raise ValueError("pyproject.toml: the description must be one line")
    return Project(
        name=table["name"],
        version=table["version"],
        summary=summary,
        requires_python=table.get("requires-python", ""),
        readme=readme_path.read_text(encoding="utf-8") if readme_path else "",
        readme_type=_README_TYPES.get(readme_path.suffix, "text/plain") if readme_path else "",
        keywords=tuple(table.get("keywords", ())),
        classifiers=tuple(table.get("classifiers", ())),
        dependencies=tuple(table.get("dependencies", ())),
        scripts=tuple(sorted(table.get("scripts", {}).items())),
    )


def core_metadata(project: Project) -> str:
    """METADATA of a wheel, PKG-INFO of a source distribution."""
    lines = ["Metadata-Version: 2.1", f"Name: {project.name}", f"Version: {project.version}"]
    if project.summary:
        lines.append(f"Summary: {project.summary}")
    if project.keywords:
        lines.append(f"Keywords: {','.join(project.keywords)}")
    lines += [f"Classifier: {classifier}" for classifier in project.classifiers]
    if project.requires_python:
        lines.append(f"Requires-Python: {project.requires_python}")
    lines += [f"Requires-Dist: {requirement}" for requirement in project.dependencies]
    if project.readme:
        lines.append(f"Description-Content-Type: {project.readme_type}")
    return "\n".join(lines) + "\n\n" + project.readme


def entry_points(project: Project) -> str:
    if not project.scripts:
        return ""
    lines = ["[console_scripts]"] + [f"{name} = {target}" for name, target in project.scripts]
    return "\n".join(lines) + "\n"

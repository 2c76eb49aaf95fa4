# Type stubs of the pixamo module, for editors and type checkers.
import os
from typing import Callable, Literal, Optional, TypedDict, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Number = Union[int, float, str]
_Type = Union[Literal["average", "area", "color", "average2", "area2", "color2"], int, str]
_Progress = Callable[[int, int, str], object]

APPLY_OPTIONS: dict[str, str]

class PluginError(RuntimeError): ...
class SceneError(ValueError): ...
class RunWarning(UserWarning): ...

class FrameError(RuntimeError):
    failures: list[str]
    written: int

class Settings(TypedDict):
    size: int
    type: Union[str, int]
    clip: Union[bool, int]
    alpha_threshold: float

class SequenceReport(TypedDict):
    written: list[int]
    skipped: list[int]

class Filter:
    @property
    def settings(self) -> Settings: ...
    def apply(
        self, rgba: numpy.typing.NDArray[numpy.float32], mask: numpy.typing.NDArray[numpy.floating]
    ) -> numpy.typing.NDArray[numpy.float32]: ...
    def apply_(
        self, rgba: numpy.typing.NDArray[numpy.float32], mask: numpy.typing.NDArray[numpy.floating]
    ) -> None: ...
    def save_scene(self, path: _Path) -> None: ...
    def copy(self) -> Filter: ...

class Plugin:
    def __init__(self, path: Optional[_Path] = None) -> None: ...
    @property
    def path(self) -> str: ...
    @property
    def servers(self) -> list[tuple[str, str]]: ...
    def filter(
        self,
        size: Optional[_Number] = None,
        type: Optional[_Type] = None,
        clip: Optional[Union[bool, int]] = None,
        alpha_threshold: Optional[_Number] = None,
        scene: Optional[Union[_Path, str]] = None,
    ) -> Filter: ...

def default_plugin_path() -> str: ...
def apply_file(
    input: _Path,
    output: _Path,
    *,
    size: Optional[_Number] = None,
    type: Optional[_Type] = None,
    clip: Optional[Union[bool, int]] = None,
    alpha_threshold: Optional[_Number] = None,
    scene: Optional[Union[_Path, str]] = None,
    save_scene: Optional[_Path] = None,
    mask_channel: Optional[Union[str, list[str]]] = None,
    mask: Optional[Union[_Path, list[_Path]]] = None,
    mask_from: Optional[str] = None,
    mask_crypto: Optional[Union[str, list[str]]] = None,
    subtract_mask: Optional[Union[_Path, list[_Path]]] = None,
    subtract_crypto: Optional[Union[str, list[str]]] = None,
    mask_threshold: Optional[_Number] = None,
    invert_mask: bool = False,
    grow: Optional[int] = None,
    hold: Optional[int] = None,
    require_mask: bool = False,
    allow_empty_mask: bool = False,
    format: Optional[Literal["half", "float", "uint8", "uint16"]] = None,
    layers: Optional[str] = None,
    report: Optional[_Path] = None,
    codec: Optional[Literal["ffv1", "prores", "h264", "h265", "dnxhd"]] = None,
    quality: Optional[Union[str, int]] = None,
    mask_first: Optional[int] = None,
    keep_partial: bool = False,
    frames: Optional[Union[str, int]] = None,
    threads: Optional[int] = None,
    plugin: Optional[_Path] = None,
    progress: Optional[_Progress] = None,
    **options: object,
) -> None: ...
def apply_sequence(
    input: _Path,
    output: _Path,
    *,
    frames: Optional[Union[str, int]] = None,
    chunk: Optional[str] = None,
    skip_existing: bool = False,
    threads: Optional[int] = None,
    size: Optional[_Number] = None,
    type: Optional[_Type] = None,
    clip: Optional[Union[bool, int]] = None,
    alpha_threshold: Optional[_Number] = None,
    scene: Optional[Union[_Path, str]] = None,
    save_scene: Optional[_Path] = None,
    mask_channel: Optional[Union[str, list[str]]] = None,
    mask: Optional[Union[_Path, list[_Path]]] = None,
    mask_from: Optional[str] = None,
    mask_crypto: Optional[Union[str, list[str]]] = None,
    subtract_mask: Optional[Union[_Path, list[_Path]]] = None,
    subtract_crypto: Optional[Union[str, list[str]]] = None,
    mask_threshold: Optional[_Number] = None,
    invert_mask: bool = False,
    grow: Optional[int] = None,
    hold: Optional[int] = None,
    require_mask: bool = False,
    allow_empty_mask: bool = False,
    format: Optional[Literal["half", "float", "uint8", "uint16"]] = None,
    layers: Optional[str] = None,
    report: Optional[_Path] = None,
    plugin: Optional[_Path] = None,
    progress: Optional[_Progress] = None,
    **options: object,
) -> SequenceReport: ...

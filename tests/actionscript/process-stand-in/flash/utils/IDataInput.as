package flash.utils
{
    /** The runtime's IDataInput, with the members the report's reader uses. */
    public interface IDataInput
    {
        function get bytesAvailable():uint;

        function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;

        function readUTFBytes(length:uint):String;
    }
}

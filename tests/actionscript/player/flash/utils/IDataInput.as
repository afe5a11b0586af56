package flash.utils
{
    /**
     * The player's interface, declared with the members the example uses so that it
     * can be compiled; the player supplies the real one.
     */
    public interface IDataInput
    {
        function get bytesAvailable():uint;

        function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;

        function readUTFBytes(length:uint):String;
    }
}
